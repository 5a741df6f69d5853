import { effectScope, shallowRef, watchEffect, type Directive, type EffectScope, type ShallowRef } from 'vue'
import { READ_ONLY_NOTICE } from './presence'
import type { PresenceTracker } from './tracker'

type Target = string | readonly (string | null | undefined)[] | null | undefined

interface Bound {
  target: ShallowRef<Target>
  scope: EffectScope
  release: () => void
  allowed: boolean
}

const bound = new WeakMap<HTMLElement, Bound>()

function apply(el: HTMLElement, allowed: boolean): void {
  const control = el as HTMLElement & { disabled?: boolean }
  if (allowed) {
    if ('disabled' in control) control.disabled = false
    el.removeAttribute('aria-disabled')
    el.classList.remove('is-disabled', 'ledger-write--blocked')
    if (el.title === READ_ONLY_NOTICE) el.removeAttribute('title')
  } else {
    if ('disabled' in control) control.disabled = true
    el.setAttribute('aria-disabled', 'true')
    el.classList.add('is-disabled', 'ledger-write--blocked')
    el.title = READ_ONLY_NOTICE
  }
}

/**
 * `v-ledger-write="stationCode"` (or a list of codes): the element is disabled unless the user
 * is present at that station (for a list, at the one station all of them are).
 */
export function createLedgerWriteDirective(tracker: () => PresenceTracker): Directive<HTMLElement, Target> {
  return {
    mounted(el, binding) {
      const t = tracker()
      const target = shallowRef<Target>(binding.value)
      const scope = effectScope(true)
      const b: Bound = { target, scope, release: t.acquire(), allowed: false }
      bound.set(el, b)
      scope.run(() =>
        watchEffect(() => {
          b.allowed = t.mayWrite(target.value)
          apply(el, b.allowed)
        }),
      )
      // clicks that reach a blocked element go no further
      el.addEventListener('click', blockClick, true)
    },
    updated(el, binding) {
      const b = bound.get(el)
      if (!b) return
      if (binding.value !== binding.oldValue) b.target.value = binding.value
      // the component may have rendered its own disabled state and classes again
      apply(el, b.allowed)
    },
    beforeUnmount(el) {
      const b = bound.get(el)
      if (!b) return
      b.scope.stop()
      b.release()
      el.removeEventListener('click', blockClick, true)
      bound.delete(el)
    },
  }
}

function blockClick(event: Event): void {
  const el = event.currentTarget as HTMLElement
  if (!bound.get(el)?.allowed) {
    event.preventDefault()
    event.stopImmediatePropagation()
  }
}
